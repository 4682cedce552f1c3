// Reading the simulated stack's phones from a JSON device file.
#include "platform/bluetooth/BluetoothStackSimulated.h"

#include <QFile>
#include <QJsonDocument>
#include <QVariantList>

namespace platform {

// Turns JSON text into simulated phones in two passes, so that a bad entry leaves the stack as it
// was. The path runs from the file's bytes through one parse into a list of plain entries, with
// each SDP record decoded on its own. Only when every entry has passed its checks does the second
// pass change the stack, through the same setters a test would call. The first problem found ends
// the load and its text goes to the caller's error string, if there is one.
std::optional<SdpServiceRecord> BluetoothStackSimulated::recordFromJson(const QVariantMap& description)
{
    // A raw attribute list takes precedence: with "sdp" present, the other keys of the record are
    // not looked at. QByteArray::fromHex skips characters that are not hex digits, so spaces
    // between the bytes do no harm.
    if (description.contains(QStringLiteral("sdp"))) {
        const QByteArray hex = description.value(QStringLiteral("sdp")).toString().toLatin1();
        return sdp::decodeRecord(QByteArray::fromHex(hex));
    }
    QList<BluetoothUuid> classes;
    for (const QVariant& text : description.value(QStringLiteral("uuids")).toList()) {
        const BluetoothUuid uuid = BluetoothUuid::fromString(text.toString());
        // One unreadable UUID rejects the whole record instead of being dropped from it.
        if (!uuid.isValid())
            return std::nullopt;
        classes.append(uuid);
    }
    // Also reached when "uuids" is missing or is not a list, since toList() then answers an empty
    // list.
    if (classes.isEmpty())
        return std::nullopt;
    // Stays empty when the record names no channel, which differs from a channel out of range:
    // that one is an error.
    std::optional<quint8> channel;
    if (description.contains(QStringLiteral("channel"))) {
        bool ok = false;
        const int value = description.value(QStringLiteral("channel")).toInt(&ok);
        // Checked before the cast to quint8, which would turn 256 into 0 and 257 into 1.
        if (!ok || value < 1 || value > 255)
            return std::nullopt;
        channel = quint8(value);
    }
    return SdpServiceRecord::make(classes, description.value(QStringLiteral("name")).toString(), channel,
                                  description.value(QStringLiteral("obex")).toBool());
}

bool BluetoothStackSimulated::loadDeviceFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.size() > kMaxDeviceFileBytes) {
        if (error)
            *error = QStringLiteral("device file larger than %1 bytes").arg(kMaxDeviceFileBytes);
        return false;
    }
    // The read has its own cap, so the limit holds even if the file grows after its size was
    // checked.
    return loadDevices(file.read(kMaxDeviceFileBytes), error);
}

bool BluetoothStackSimulated::loadDevices(const QByteArray& json, QString* error)
{
    // Answers false so that a check can report and leave in one statement; a null error pointer
    // just drops the text.
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Covers two cases: text that does not parse gives a null document and the parser's message,
    // while valid JSON such as [] has no parse error and needs a text of its own.
    if (!document.isObject())
        return fail(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                : QStringLiteral("not a JSON object"));
    struct Entry {
        QString address;
        QString name;
        bool paired;
        bool stalePairing;
        bool discoverable;
        bool nameLater;
        quint32 classOfDevice;
        QList<SdpServiceRecord> records;
        QMap<quint8, QString> sockets;
        std::optional<PairingMode> pairingMode;
        QString pin;
        quint32 passkey = 123456;
    };
    // Filled completely before the stack is touched: if the third device is malformed, the first
    // two are not added either.
    QList<Entry> entries;
    const QVariantList devices = document.toVariant().toMap().value(QStringLiteral("devices")).toList();
    for (const QVariant& item : devices) {
        const QVariantMap device = item.toMap();
        Entry entry;
        entry.address = device.value(QStringLiteral("address")).toString();
        if (!BluetoothAddress::fromString(entry.address))
            return fail(QStringLiteral("bad address \"%1\"").arg(entry.address));
        entry.name = device.value(QStringLiteral("name")).toString();
        entry.paired = device.value(QStringLiteral("paired")).toBool();
        entry.stalePairing = device.value(QStringLiteral("stalePairing")).toBool();
        entry.discoverable = device.value(QStringLiteral("discoverable"), true).toBool();
        entry.nameLater = device.value(QStringLiteral("nameLearnedByInquiry")).toBool();
        bool classOk = true;
        const qint64 cod = device.value(QStringLiteral("class"), 0).toLongLong(&classOk);
        // The class is read as 64 bits and must fit in 24. Narrowing first would let 4294967808
        // pass as 512.
        if (!classOk || cod < 0 || cod > 0xffffff)
            return fail(QStringLiteral("bad class of %1").arg(entry.address));
        entry.classOfDevice = quint32(cod);
        for (const QVariant& record : device.value(QStringLiteral("records")).toList()) {
            std::optional<SdpServiceRecord> decoded = recordFromJson(record.toMap());
            if (!decoded)
                return fail(QStringLiteral("malformed record of %1").arg(entry.address));
            entry.records.append(*decoded);
        }
        // Without this key pairingMode stays empty and setPairing is not called. An empty object
        // does count: it gives PinCode, "0000" and 123456.
        if (device.contains(QStringLiteral("pairing"))) {
            static const QMap<QString, PairingMode> modes{
                {QStringLiteral("pin"), PairingMode::PinCode},
                {QStringLiteral("confirm"), PairingMode::Confirmation},
                {QStringLiteral("succeed"), PairingMode::Succeed},
                {QStringLiteral("pageTimeout"), PairingMode::PageTimeout},
                {QStringLiteral("authenticationFailure"), PairingMode::AuthenticationFailure},
                {QStringLiteral("never"), PairingMode::NeverAnswer}};
            const QVariantMap pairing = device.value(QStringLiteral("pairing")).toMap();
            const QString mode = pairing.value(QStringLiteral("mode"), QStringLiteral("pin")).toString();
            // Needed because value() answers PinCode, the enumerator with value zero, for an
            // unknown key, so a misspelt mode would pass unnoticed.
            if (!modes.contains(mode))
                return fail(QStringLiteral("bad pairing mode \"%1\" of %2").arg(mode, entry.address));
            entry.pairingMode = modes.value(mode);
            // A PIN that is too long is shortened, not rejected, unlike a passkey out of range.
            entry.pin = pairing.value(QStringLiteral("pin"), QStringLiteral("0000")).toString().left(
                BluetoothPairingAgent::kMaxPinCodeLength);
            bool ok = true;
            const qint64 passkey = pairing.value(QStringLiteral("passkey"), 123456).toLongLong(&ok);
            if (!ok || passkey < 0 || passkey > BluetoothPairingAgent::kMaxPasskey)
                return fail(QStringLiteral("bad passkey of %1").arg(entry.address));
            entry.passkey = quint32(passkey);
        }
        const QVariantMap channels = device.value(QStringLiteral("channels")).toMap();
        // JSON object keys are strings, so the channel number is parsed from text: "1" gives 1,
        // while "x" or "300" fails the load.
        for (auto it = channels.constBegin(); it != channels.constEnd(); ++it) {
            bool ok = false;
            const int channel = it.key().toInt(&ok);
            if (!ok || channel < 1 || channel > 255)
                return fail(QStringLiteral("bad channel \"%1\" of %2").arg(it.key(), entry.address));
            entry.sockets.insert(quint8(channel), it.value().toString());
        }
        entries.append(entry);
    }
    // Set only once nothing can fail any more. A file without the key switches the adapter on,
    // even after setPowered(false).
    _powered = document.toVariant().toMap().value(QStringLiteral("powered"), true).toBool();
    for (const Entry& entry : std::as_const(entries)) {
        // Comes before the setters because it may replace a phone with this address. The false
        // means that the records are not known to the stack yet and have to be queried first.
        addDevice(entry.address, entry.name, entry.paired, entry.records, false);
        setStalePairing(entry.address, entry.stalePairing);
        setDiscoverable(entry.address, entry.discoverable);
        setNameLearnedByInquiry(entry.address, entry.nameLater);
        setClassOfDevice(entry.address, entry.classOfDevice);
        if (entry.pairingMode)
            setPairing(entry.address, *entry.pairingMode, entry.pin, entry.passkey);
        for (auto it = entry.sockets.constBegin(); it != entry.sockets.constEnd(); ++it)
            setChannelSocketPath(entry.address, it.key(), it.value());
    }
    return true;
}

} // namespace platform
