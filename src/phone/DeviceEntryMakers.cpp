/*
 * Builds the settings map that the device list keeps for a phone, either from a wizard result or
 * from an identification made over AT commands. The serial number is the key under which an
 * earlier entry is found; that entry, or a fresh one, is filled from the phone's facts and the
 * model's database row and returned. The list is only read here, so storing the result is left to
 * the caller. Model id, protocol and backup flag are written only to new entries, while connection
 * details are refreshed whenever they are known.
 */
#include "phone/DeviceEntryMakers.h"

#include "device/DeviceList.h"
#include "device/qvDeviceDB.h"
#include "foundation/NamedLog.h"
#include "links/CommonAsyncDeviceIdentifier.h"
#include "platform/RunLoop.h"
#include "usbdevice/DZDeviceProperties.h"

namespace deviceentry {

namespace {

const QLatin1String kRowProtocol("Dorvanti.DeviceProtocol");
const QLatin1String kRowIdentification("Dorvanti.Identification");
const QLatin1String kRowDeviceID("Dorvanti.DEVICE_ID");
const QLatin1String kRowSupported("Dorvanti.supportsTarnexLG");
const QLatin1String kRowUSBModel("Dorvanti.PS_USB_Model");
const QLatin1String kRowUSBVendor("Dorvanti.USB_Vendor");
const QLatin1String kRowMaker("Dorvanti.Manufacturer");
const QLatin1String kRowModel("Dorvanti.Model");
const QLatin1String kUnknownIdentification("Unknown+Unknown");

const QLatin1String kBusy("busy");
const QLatin1String kPair("pair");
const QLatin1String kSerialCommand("AT+CGSN");

// A missing key gives an invalid value and counts as false, as do the texts "0" and "false".
bool isTrue(const QVariant& value)
{
    return value.isValid() && value.toBool();
}

// A whole number from a number or decimal text; 0 for anything else.
qlonglong integerOf(const QVariant& value)
{
    bool ok = false;
    // Text is read as decimal, so "12" gives 12 while "0x12" gives 0. Callers cannot tell a real 0
    // from a missing or unreadable value.
    const qlonglong number = value.toLongLong(&ok);
    return ok ? number : 0;
}

// The list's entry for the serial number, or a fresh one (new flag set).
QVariantMap existingOrNew(const DeviceList& list, const QString& serial, bool* isNew)
{
    if (!serial.isEmpty()) {
        // The entry is handed back as a copy, so what the makers change in it does not reach the
        // list.
        if (const DeviceList::Entry stored = list.getEntryFor(serial))
            return *stored;
    }
    // The flag is only raised here and never cleared, so the caller has to start it at false.
    if (isNew)
        *isNew = true;
    QVariantMap entry;
    if (!serial.isEmpty())
        entry.insert(kSerialNo, serial);
    entry.insert(kAutoConnect, false);
    return entry;
}

// USB ids: the candidate's (or wizard's) value, else the row's, only when
// non-zero.
void putUSBId(QVariantMap& entry, QLatin1String key, const QVariant& own, const QVariant& fromRow)
{
    // With no own value and a row value of "1234" the entry gets 1234; with an own value of 7 the
    // row is not looked at.
    qlonglong id = integerOf(own);
    if (id == 0)
        id = integerOf(fromRow);
    // When neither source has an id, one that an existing entry already holds stays as it is.
    if (id != 0)
        entry.insert(key, id);
}

}   // namespace

QString makeProtocolFromWizardDictionary(const QVariantMap& wizard, const QVariantMap& row)
{
    // A row that is there decides alone: if it lacks the protocol key, the result is an empty text
    // and not one of the two defaults below.
    if (!row.isEmpty())
        return row.value(kRowProtocol).toString();
    return isTrue(wizard.value(QLatin1String(DZDeviceProperties::kHasPCSuiteKey))) ? QStringLiteral("nokia")
                                                                                   : QStringLiteral("default");
}

std::optional<QString> makeSerialNumber(const std::function<QString()>& ask, int* error,
                                        const std::function<void()>& onRetry)
{
    QString serial = ask();
    // Only "busy" is asked again; any other answer, "pair" included, ends the loop at once. A
    // phone that stays busy is asked four times in all, with three waits of one second between.
    for (int retry = 0; retry < kSerialNumberRetries && serial == kBusy; ++retry) {
        platform::runloop::runFor(kSerialNumberRetryWait);
        if (onRetry)
            onRetry();
        serial = ask();
    }
    if (serial == kBusy || serial == kPair) {
        if (error)
            *error = kSerialNumberBusyError;
        return std::nullopt;
    }
    if (serial.isEmpty())
        return std::nullopt;
    return serial;
}

std::optional<QString> makeSerialNumberFromDeviceIdentifier(CommonAsyncDeviceIdentifier& identifier, int* error,
                                                            const std::function<void()>& onRetry)
{
    bool first = true;
    return makeSerialNumber(
        [&]() -> QString {
            // The number the identifier already holds serves the first question only. If that was
            // "busy", reading it again could give the same word, so each retry goes to the phone.
            // An empty one leads to the command right away.
            if (first) {
                first = false;
                const QString known = identifier.getSerialNumber();
                if (!known.isEmpty())
                    return known;
            }
            int status = 0;
            const QVariantMap answers = identifier.requestATCommandsSync({kSerialCommand}, &status);
            // A failed command becomes an empty answer, which ends the retries and gives no serial
            // number, without the busy error.
            if (status != 0)
                return QString();
            return answers.value(kSerialCommand).toString().trimmed();
        },
        error, onRetry);
}

QVariantMap makeQVDeviceDictionaryFromWizardDictionary(const DeviceList& list, const QVariantMap& wizard,
                                                       const QVariantMap& row, const PhoneFacts& facts,
                                                       bool* isNew)
{
    bool created = false;
    QVariantMap entry = existingOrNew(list, facts.serial, &created);
    if (created) {
        // For an existing entry isNew is left untouched, unlike in createDeviceDictionary, so the
        // caller has to preset it to false.
        if (isNew)
            *isNew = true;
        entry.insert(kDeviceID,
                     QString::number(integerOf(wizard.value(QLatin1String(DZDeviceProperties::kDeviceNumberKey)))));
        entry.insert(kBackupDevice, true);
        entry.insert(kDeviceProtocol, makeProtocolFromWizardDictionary(wizard, row));
        if (row.contains(kRowIdentification))
            entry.insert(kIdentifier, row.value(kRowIdentification));
    }
    if (!facts.btAddress.isEmpty()) {
        entry.insert(kBTAddress, facts.btAddress);
        entry.insert(kLastConnectionType, QLatin1String(kConnTypeBluetooth));
    }
    // Unlike name and firmware, the channel is written without a check, so a phone whose channel
    // is not known gets the text "255".
    entry.insert(kBTChannel, QString::number(facts.channel));
    const QString portName = !facts.portName.isEmpty()
                                 ? facts.portName
                                 : wizard.value(QLatin1String(DZDeviceProperties::kPortNameKey)).toString();
    // The port comes after the address on purpose of order: when both are known, the last
    // connection type ends as USB-Serial and the address still stays in the entry.
    if (!portName.isEmpty()) {
        entry.insert(kUSBPortName, portName);
        entry.insert(kLastConnectionType, QLatin1String(kConnTypeUSBSerial));
    }
    // Validity, not value, picks the source: a fact that is present but 0 hides the wizard's id,
    // and putUSBId then goes on to the row.
    const QVariant product = facts.productId.isValid()
                                 ? facts.productId
                                 : wizard.value(QLatin1String(DZDeviceProperties::kProductIDKey));
    const QVariant vendor = facts.vendorId.isValid() ? facts.vendorId
                                                     : wizard.value(QLatin1String(DZDeviceProperties::kVendorIDKey));
    putUSBId(entry, kUSBProductID, product, row.value(kRowUSBModel));
    putUSBId(entry, kUSBVendorID, vendor, row.value(kRowUSBVendor));
    if (!facts.deviceName.isEmpty())
        entry.insert(kDeviceName, facts.deviceName);
    if (!facts.serviceName.isEmpty())
        entry.insert(kBTServiceName, facts.serviceName);
    if (!facts.firmware.isEmpty())
        entry.insert(kFirmware, facts.firmware);
    entry.insert(kAutoConnect, 0);
    return entry;
}

std::optional<QVariantMap> makeQVDeviceDictionary(const DeviceList& list, qvDeviceDB& db, const QVariantMap& wizard,
                                                  bool* isNew, int* error)
{
    const QVariant address = wizard.value(QLatin1String(DZDeviceProperties::kBTAddressKey));
    // The type is tested as well because QVariant would also turn a number into text, which would
    // then be taken for an address.
    if (address.typeId() != QMetaType::QString || address.toString().isEmpty())
        return std::nullopt;
    CommonAsyncDeviceIdentifier* identifier = CommonAsyncDeviceIdentifier::withBTDeviceString(address.toString());
    if (!identifier)
        return std::nullopt;
    int sdpError = 0;
    identifier->getAdditionalInformation(&sdpError);
    QVariantMap row = db.getSettingsForDeviceByID(
        QString::number(integerOf(wizard.value(QLatin1String(DZDeviceProperties::kDeviceNumberKey)))));
    const std::optional<QString> serial = makeSerialNumberFromDeviceIdentifier(*identifier, error);
    PhoneFacts facts;
    // Everything needed from the identifier is copied out before closeAndFree lets it go.
    if (serial) {
        facts.serial = *serial;
        facts.btAddress = address.toString();
        facts.channel = identifier->channelID();
        facts.deviceName = identifier->deviceName();
        facts.serviceName = identifier->serviceName();
    }
    // This comes before the serial number is tested, so that a phone without one gives up its
    // identifier too. The identifier must not be used from here on.
    identifier->closeAndFree();
    if (!serial)
        return std::nullopt;
    platform::runloop::runFor(kAfterIdentifierWait);
    if (row.isEmpty())
        row = db.getSettingsForDevice(kUnknownIdentification);
    // As an empty row ends here, the wizard-based defaults of makeProtocolFromWizardDictionary are
    // not reached on this path.
    if (row.isEmpty())
        return std::nullopt;
    return makeQVDeviceDictionaryFromWizardDictionary(list, wizard, row, facts, isNew);
}

std::optional<QVariantMap> createDeviceDictionary(const DeviceList& list, qvDeviceDB& db,
                                                  const QString& identification, const QString& connType,
                                                  const PhoneFacts& facts, bool* isNew)
{
    const QVariantMap row = identification.isEmpty() ? QVariantMap() : db.getSettingsForIdentification(identification);
    // An unknown model has an empty row and a missing support key reads as 0, so both are refused.
    // A refusal leaves isNew untouched, which makes the flag meaningful only together with a
    // result.
    if (row.isEmpty() || integerOf(row.value(kRowSupported)) == 0 || facts.serial.isEmpty()) {
        QVLOG(qvlog::kXT,
              QStringLiteral("No device entry for \"%1\" (serial \"%2\")").arg(identification, facts.serial));
        return std::nullopt;
    }
    bool created = false;
    QVariantMap entry = existingOrNew(list, facts.serial, &created);
    if (created) {
        entry.insert(kDeviceID, row.value(kRowDeviceID));
        entry.insert(kBackupDevice, false);
        entry.insert(kDeviceProtocol, row.value(kRowProtocol));
        if (row.contains(kRowIdentification))
            entry.insert(kIdentifier, row.value(kRowIdentification));
    }
    if (!facts.firmware.isEmpty())
        entry.insert(kFirmware, facts.firmware);
    // A Bluetooth phone without an address fails this test and the next one, so an existing entry
    // keeps its earlier connection details.
    if (connType == QLatin1String(kConnTypeBluetooth) && !facts.btAddress.isEmpty()) {
        entry.insert(kBTAddress, facts.btAddress);
        entry.insert(kLastConnectionType, QLatin1String(kConnTypeBluetooth));
    } else if (connType == QLatin1String(kConnTypeUSBSerial)) {
        if (!facts.portName.isEmpty())
            entry.insert(kUSBPortName, facts.portName);
        entry.insert(kLastConnectionType, QLatin1String(kConnTypeUSBSerial));
        putUSBId(entry, kUSBProductID, facts.productId, row.value(kRowUSBModel));
        putUSBId(entry, kUSBVendorID, facts.vendorId, row.value(kRowUSBVendor));
    }
    if (!facts.deviceName.isEmpty())
        entry.insert(kDeviceName, facts.deviceName);
    entry.insert(kAutoConnect, 0);
    // Existing entries get this key too, so a mark left from the first time turns false when the
    // phone is met again.
    entry.insert(QLatin1String(kNewPhoneKey), created);
    if (isNew)
        *isNew = created;
    return entry;
}

std::optional<QVariantMap> createDeviceDictionary(const DeviceList& list, qvDeviceDB& db,
                                                  CommonAsyncDeviceIdentifier& identifier,
                                                  const QVariantMap& candidate, bool* isNew, int* error)
{
    const QString identification = identifier.identifyDevice();
    const std::optional<QString> serial = makeSerialNumberFromDeviceIdentifier(identifier, error);
    if (!serial)
        return std::nullopt;
    // Channel and service name stay at their defaults, because the maker called below writes
    // neither of them.
    PhoneFacts facts;
    facts.serial = *serial;
    facts.firmware = identifier.swRevision();
    facts.btAddress = identifier.btAddressString();
    facts.portName = identifier.portName();
    facts.deviceName = identifier.deviceName();
    facts.productId = candidate.value(QLatin1String(DZDeviceProperties::kProductIDKey));
    facts.vendorId = candidate.value(QLatin1String(DZDeviceProperties::kVendorIDKey));
    // The connection type decides which facts count: for Bluetooth the port and the USB ids are
    // ignored, for USB-Serial the address is.
    return createDeviceDictionary(list, db, identification, identifier.connType(), facts, isNew);
}

std::optional<UnservedModel> unservedModel(qvDeviceDB& db, CommonAsyncDeviceIdentifier& identifier)
{
    const QString identification = identifier.identifyDevice();
    if (identification.isEmpty())
        return std::nullopt;
    const QVariantMap row = db.getSettingsForIdentification(identification);
    // A model that is missing from the database reads as 0 here and so counts as unserved.
    if (integerOf(row.value(kRowSupported)) != 0)
        return std::nullopt;
    UnservedModel unserved{row.value(kRowMaker).toString(), row.value(kRowModel).toString()};
    // Maker and model are filled in separately, so the row's maker can stand beside the model name
    // the phone gave.
    if (unserved.maker.isEmpty())
        unserved.maker = identifier.company();
    if (unserved.model.isEmpty())
        unserved.model = identifier.modelName();
    return unserved;
}

}   // namespace deviceentry
