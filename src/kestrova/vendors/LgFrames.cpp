/*
 * Builds and takes apart the byte frames exchanged with an LG phone. An outgoing frame gets its
 * header first, is escaped next and wrapped last; portCloseOnLine shows the full chain. Replies
 * are read through readLe16, whose -1 marks absent bytes.
 */
#include "kestrova/vendors/LgFrames.h"

#include "kestrova/core/SLTStateMachine.h"

namespace kestrova::lg {

namespace {
constexpr char kEscape = char(0x7D);
} // namespace

QByteArray quoteFFValuesInData(const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 8 + 4);
    for (const char c : data) {
        switch (quint8(c)) {
        case 0xFF: out.append(kEscape).append(char(0xDF)); break;
        // The escape byte needs escaping as well: data 7D DF goes out as 7D 5D DF and comes back
        // intact, whereas a plain copy would be read as FF.
        case 0x7D: out.append(kEscape).append(char(0x5D)); break;
        case 0x7E: out.append(kEscape).append(char(0x5E)); break;
        default: out.append(c); break;
        }
    }
    return out;
}

QByteArray removeQuotedFFValuesFromData(const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size());
    const qsizetype n = data.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = data[i];
        if (c == kEscape && i + 1 < n) {
            const quint8 next = quint8(data[i + 1]);
            if (next == 0xDF || next == 0x5D || next == 0x5E) {
                out.append(char(next == 0xDF ? 0xFF : next == 0x5D ? 0x7D : 0x7E));
                ++i;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

QByteArray frame(quint8 service, quint8 opcode, quint8 sequence, const QByteArray& payload)
{
    // The length counts unescaped bytes, so escaping must come after framing. A 12-byte payload
    // gives 20, written 14 00; the two bytes can state at most 65535.
    const qsizetype total = kHeaderLength + payload.size();
    QByteArray out;
    out.reserve(total);
    out.append(char(0xFF)).append(char(service)).append(char(opcode)).append(char(sequence));
    out.append('\0').append('\0');
    out.append(char(total & 0xFF)).append(char((total >> 8) & 0xFF));
    out.append(payload);
    return out;
}

QByteArray portCloseOnLine(const QString& family)
{
    if (!SLTStateMachine::isLgFamily(family))
        return {};
    // The frame FF 00 82 00 00 00 08 00 has its own leading FF escaped too, so wrapLgFrame
    // receives 7D DF 00 82 00 00 00 08 00.
    return SLTStateMachine::wrapLgFrame(quoteFFValuesInData(frame(kPortService, kPortClose, 0)), family, false);
}

int readLe16(const QByteArray& data, qsizetype offset)
{
    if (offset < 0 || offset + 1 >= data.size())
        return -1;
    // The result lies in 0 to 65535 and so never collides with the -1 above.
    return quint8(data[offset]) | (quint8(data[offset + 1]) << 8);
}

int replyDeclaredLength(const QByteArray& reply)
{
    return readLe16(reply, kReplyLengthOffset);
}

quint8 modelByte(const QString& family, ModelKind kind)
{
    const bool gd900 = family == QLatin1String("lgGD900");
    switch (kind) {
    case ModelKind::Phonebook: return gd900 ? 4 : 1;
    case ModelKind::Calendar: return gd900 ? 8 : 2;
    case ModelKind::Tasks: return gd900 ? 12 : 3;
    case ModelKind::ReplacedTask: return gd900 ? 12 : 2;
    }
    return 1;
}

} // namespace kestrova::lg
