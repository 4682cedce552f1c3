/*
 * Keeps phonebook entries by slot and turns each received frame into the frames that answer it.
 * answer() strips the frame bytes, unescapes and records the command, then dispatches on service
 * and opcode. Opcode 0x91 rewinds the listing and 0x92 continues it, both through entryReply() and
 * the shared cursor and count. The static escape, unescape and reply functions define the framing
 * and keep no state.
 */
#include "LgPhonebook.h"

#include <algorithm>

namespace phonesim {

namespace {
constexpr quint8 kPort = 0x00;
constexpr quint8 kPhonebook = 0x21;

// Yields -1 when either byte lies beyond the end, a value no two bytes can produce.
int le16(const QByteArray& bytes, qsizetype at)
{
    if (at + 1 >= bytes.size())
        return -1;
    return quint8(bytes[at]) | (quint8(bytes[at + 1]) << 8);
}

QByteArray le16Bytes(int value)
{
    QByteArray bytes;
    bytes.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
    return bytes;
}
} // namespace

// Maps FF to 7D DF, 7D to 7D 5D and 7E to 7D 5E. The result holds neither FF nor 7E, so a receiver
// can find a frame's end by its first 7E.
QByteArray LgPhonebook::escape(const QByteArray& bytes)
{
    QByteArray out;
    for (const char c : bytes) {
        const quint8 b = quint8(c);
        if (b == 0xFF || b == 0x7D || b == 0x7E)
            out.append(char(0x7D)).append(char(b == 0xFF ? 0xDF : b == 0x7D ? 0x5D : 0x5E));
        else
            out.append(c);
    }
    return out;
}

QByteArray LgPhonebook::unescape(const QByteArray& bytes)
{
    QByteArray out;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // A 7D at the very end has no partner; the 0 stands in for it, matches no pair, and the 7D
        // is copied as it is.
        const quint8 next = i + 1 < bytes.size() ? quint8(bytes[i + 1]) : 0;
        if (quint8(bytes[i]) == 0x7D && (next == 0xDF || next == 0x5D || next == 0x5E)) {
            out.append(char(next == 0xDF ? 0xFF : next == 0x5D ? 0x7D : 0x7E));
            // Skipping the partner keeps decoded bytes from being decoded again: 7D 5D 5E becomes
            // 7D 5E, not 7E.
            ++i;
        } else {
            out.append(bytes[i]);
        }
    }
    return out;
}

QByteArray LgPhonebook::reply(quint8 service, quint8 opcode, quint8 sequence, const QByteArray& payload)
{
    QByteArray inner;
    inner.append(char(0xFF)).append(char(service)).append(char(opcode)).append(char(sequence));
    // The length counts the 8 header bytes and the payload before escaping, so a 1-byte payload
    // gives 09 00 however long the frame gets on the wire.
    inner.append(2, '\0').append(le16Bytes(int(8 + payload.size()))).append(payload);
    return char(0xFF) + escape(inner) + char(0x7E);
}

QList<QByteArray> LgPhonebook::entryReply(quint8 sequence)
{
    // The next entry is the first slot above the last one sent, so slots may be added or removed
    // between requests.
    auto it = entries.upperBound(_cursor);
    if (it == entries.end() && endless)
        it = entries.begin();
    // Checked after the wrap of an endless listing, so this limit wins when both are set.
    if (listingEndsAfter >= 0 && _listed >= listingEndsAfter)
        it = entries.end();
    if (it == entries.end())
        return {reply(kPhonebook, 0x92, sequence, QByteArray(2, '\0'))};
    // Moved on before the override is looked up, so a damaged reply uses up its slot and the next
    // request gets the following entry.
    _cursor = it.key();
    ++_listed;
    if (wireOverrides.contains(it.key()))
        return {wireOverrides.value(it.key())};
    const QByteArray payload = QByteArray(1, '\0') + le16Bytes(it.key()) + QByteArray(2, '\0') + it.value();
    const QByteArray whole = reply(kPhonebook, 0x92, sequence, payload);
    if (parts <= 1)
        return {whole};
    // The unescaped reply cut into parts, each sent as a frame of its own.
    const QByteArray inner = unescape(whole.mid(1, whole.size() - 2));
    QList<QByteArray> frames;
    // The last frame takes the remainder: 23 bytes in 4 parts go out as 5, 5, 5 and 8. The minimum
    // of 1 keeps the loop moving when there are more parts than bytes; fewer frames then go out.
    // Cutting before escaping keeps an escape pair within one frame.
    const qsizetype step = std::max<qsizetype>(1, inner.size() / parts);
    for (qsizetype at = 0; at < inner.size(); at += step) {
        const qsizetype length = frames.size() == parts - 1 ? inner.size() - at : std::min(step, inner.size() - at);
        frames.append(char(0xFF) + escape(inner.mid(at, length)) + char(0x7E));
        if (frames.size() == parts)
            break;
    }
    return frames;
}

QList<QByteArray> LgPhonebook::answer(const QByteArray& frame)
{
    if (frame.size() < 3)
        return {frame};
    const QByteArray command = unescape(frame.mid(1, frame.size() - 2));
    if (command.size() < 8 || quint8(command[0]) != 0xFF)
        return {frame};
    // Recorded before the service is checked, so commands for other services, which get their
    // frame back, are in the list too.
    commands.append(command);
    const quint8 service = quint8(command[1]);
    const quint8 opcode = quint8(command[2]);
    const quint8 sequence = quint8(command[3]);
    const QByteArray ok(1, '\0');
    if (service == kPort)
        return {reply(kPort, opcode, sequence, ok)};
    if (service != kPhonebook)
        return {frame};
    switch (opcode) {
    case 0x81:
        return {reply(kPhonebook, opcode, sequence,
                      shortItemCount ? QByteArray() : QByteArray(1, '\0') + le16Bytes(int(entries.size())))};
    case 0x91:
        _cursor = -1;
        _listed = 0;
        return entryReply(sequence);
    case 0x92:
        return entryReply(sequence);
    // A new entry takes the lowest free slot from 1 up: with 1, 2 and 4 in use it becomes 3. The
    // record body starts after 12 bytes of command.
    case 0x93: {
        if (writeAnswer == WriteAnswer::Refused || command.size() < 12)
            return {reply(kPhonebook, opcode, sequence, QByteArray(3, '\0'))};
        int slot = 1;
        while (entries.contains(slot))
            ++slot;
        entries.insert(slot, command.mid(12));
        // Runs after the insert, so the callback finds the entry already in place.
        if (newEntryStored)
            newEntryStored(slot);
        if (writeAnswer == WriteAnswer::Updated)
            return {reply(kPhonebook, opcode, sequence, ok)};
        return {reply(kPhonebook, opcode, sequence, ok + le16Bytes(slot) + QByteArray(2, '\0'))};
    }
    case 0x94:
    case 0x95: {
        const int slot = le16(command, 8);
        const bool model = command.size() >= 12 && quint8(command[11]) == _modelByte;
        // Success and refusal differ in payload length, one zero byte against three. A rewrite
        // (0x94) needs its 16 leading bytes but may name a free slot, which it then fills; a
        // delete (0x95) needs an existing one.
        if (!model || (opcode == 0x94 && command.size() < 16) || (opcode == 0x95 && !entries.contains(slot)))
            return {reply(kPhonebook, opcode, sequence, QByteArray(3, '\0'))};
        if (opcode == 0x94)
            entries.insert(slot, command.mid(16));
        else
            entries.remove(slot);
        return {reply(kPhonebook, opcode, sequence, ok)};
    }
    default:
        return {reply(kPhonebook, opcode, sequence, ok)};
    }
}

// Builds each record field by field in a fixed order. Fields carry no tags, so an empty text still
// needs its two zero bytes, or what follows would shift. Entries already in the slots used are
// replaced, others stay.
void LgPhonebook::fillContacts(int count)
{
    // Writes UTF-16 with the low byte first, then a zero unit as the end: "G" becomes 47 00 00 00.
    const auto text = [](QByteArray& out, const QString& value) {
        for (const QChar c : value)
            out.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        out.append(2, '\0');
    };
    constexpr int kEmails = 2, kNumbers = 5;
    constexpr char kMobile = 1, kUnusedNumber = char(0xFF);
    for (int n = 1; n <= count; ++n) {
        QByteArray body;
        text(body, QStringLiteral("Given%1").arg(n));
        text(body, QStringLiteral("Family%1").arg(n));
        for (int i = 0; i < kEmails; ++i)
            text(body, QString());
        text(body, QStringLiteral("+4917%1").arg(30000000 + n));
        for (int i = 1; i < kNumbers; ++i)
            text(body, QString());
        // One type byte per number, in the order of the numbers above: the first is the mobile,
        // the other four are unused.
        body.append(kMobile).append(kNumbers - 1, kUnusedNumber);
        // Two spare bytes, three empty groups, no ringtone or web address, no
        // home address, company or job title, no work address or notes, the
        // record's trailer.
        body.append(2 + 12, '\0');
        text(body, QString());
        text(body, QString());
        body.append(10, '\0');
        text(body, QString());
        text(body, QString());
        body.append(10, '\0');
        text(body, QString());
        body.append(42, '\0');
        entries.insert(n + 1, body);
    }
}

} // namespace phonesim
