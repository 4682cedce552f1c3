/*
 * Turns a byte stream into frames, passes them to a handler and wraps the answers for the open
 * mode. input() collects bytes in _pending until a frame or packet is complete, then answerFrame()
 * records it and asks the handler, unless the port is busy. The close frame only sets _closing
 * there; input() closes the port afterwards, because the answers must be wrapped while the mode
 * still holds.
 */
#include "LgPort.h"

#include <algorithm>
#include <utility>

namespace phonesim {

namespace {
constexpr char kFrameEnd = char(0x7E);
constexpr quint8 kObexConnect = 0x80;
constexpr quint8 kPacket = 0x83;
constexpr quint8 kPutPacket = 0x82;
constexpr qsizetype kHeaderLength = 6;

// The high byte comes first, unlike the lengths inside frames. Needs at least 3 bytes.
int packetLength(const QByteArray& bytes)
{
    return (quint8(bytes[1]) << 8) | quint8(bytes[2]);
}
} // namespace

// Stored escaped and complete, so the frames here go out without LgPhonebook::reply; a packet mode
// still adds its header.
const QByteArray LgPort::kDisconnectFrame = QByteArray::fromHex("FF7DDF00F200000008007E");
const QByteArray LgPort::kBusyFrame = QByteArray::fromHex("FF7DDF00C300000008007E");
const QByteArray LgPort::kBusyShort = QByteArray::fromHex("C00003");
const QByteArray LgPort::kObexConnectAnswer = QByteArray::fromHex("A0000710004000");
const QByteArray LgPort::kPortCloseStart = QByteArray::fromHex("FF7DDF0082");
const QByteArray LgPort::kPortReadyFrame = QByteArray::fromHex("FF0080007E");

LgPort::LgPort()
    : _handler([](const QByteArray& frame) { return frame; })
{
}

void LgPort::close()
{
    _mode = Mode::Closed;
    _pending.clear();
}

void LgPort::open(Mode mode)
{
    _mode = mode;
    _pending.clear();
}

bool LgPort::isPortOpening(const QByteArray& line)
{
    return line.trimmed().compare("at$lgapp=1", Qt::CaseInsensitive) == 0;
}

QByteArray LgPort::openFromAtCommand()
{
    // Set before the answer is wrapped, since the mode decides whether it gets a packet header. A
    // busy port opens as well and answers busy from then on.
    _mode = _atOpensMode;
    _pending.clear();
    switch (_busy) {
    case Busy::Frame: return wrapReply(_mode, kBusyFrame);
    case Busy::Short: return wrapReply(_mode, kBusyShort);
    case Busy::None: break;
    }
    return wrapReply(_mode, kPortReadyFrame);
}

bool LgPort::startsPacketPort(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return false;
    const quint8 first = quint8(bytes[0]);
    return first == kObexConnect || first == kPacket || first == kPutPacket;
}

QByteArray LgPort::wrapReply(Mode mode, const QByteArray& frame)
{
    if (mode != Mode::Lg2 && mode != Mode::Lg3)
        return frame;
    // The first length covers the whole packet, the second leaves out the first three bytes. The
    // 5-byte ready frame gets A0 00 0B 48 00 08.
    const qsizetype length = frame.size();
    QByteArray header(kHeaderLength, '\0');
    header[0] = char(0xA0);
    header[1] = char(((length + 6) >> 8) & 0xFF);
    header[2] = char((length + 6) & 0xFF);
    header[3] = char(0x48);
    header[4] = char(((length + 3) >> 8) & 0xFF);
    header[5] = char((length + 3) & 0xFF);
    return header + frame;
}

QList<QByteArray> LgPort::answerFrame(const QByteArray& frame)
{
    _frames.append(frame);
    // The port's close frame (FF 00 82 ...) returns the link to AT commands
    // once it is answered.
    _closing = frame.startsWith(kPortCloseStart) && _busy == Busy::None;
    switch (_busy) {
    case Busy::Frame: return {wrapReply(_mode, kBusyFrame)};
    case Busy::Short: return {wrapReply(_mode, kBusyShort)};
    case Busy::None: break;
    }
    QList<QByteArray> answers;
    if (_framesHandler)
        answers = _framesHandler(frame);
    else if (_handler)
        answers = {_handler(frame)};
    QList<QByteArray> wrapped;
    // An empty answer is dropped before wrapping; otherwise a packet mode would send a bare header
    // where silence is meant.
    for (const QByteArray& answer : answers)
        if (!answer.isEmpty())
            wrapped.append(wrapReply(_mode, answer));
    return wrapped;
}

QList<QByteArray> LgPort::input(const QByteArray& bytes)
{
    if (_mode == Mode::Closed) {
        if (!startsPacketPort(bytes))
            return {};
        // The first byte alone picks the mode. Mode Lg is not reached from here, only through
        // openFromAtCommand() or open().
        _mode = quint8(bytes[0]) == kObexConnect ? Mode::Lg2 : Mode::Lg3;
    }
    _pending += bytes;
    QList<QByteArray> answers;
    for (;;) {
        if (_mode == Mode::Lg) {
            // A frame starts at its FF: what came before it (AT lines sent
            // to a port the host thought closed) is no frame.
            const qsizetype start = _pending.indexOf(char(0xFF));
            if (start < 0) {
                _pending.clear();
                break;
            }
            _pending.remove(0, start);
            // Escaping keeps 7E out of a frame's body, so the first one ends it. Without one, the
            // bytes wait for the next call.
            const qsizetype end = _pending.indexOf(kFrameEnd);
            if (end < 0)
                break;
            const QList<QByteArray> frameAnswers = answerFrame(_pending.left(end + 1));
            _pending.remove(0, end + 1);
            answers += frameAnswers;
            // Reads and clears the flag in one step. Closing also discards whatever followed the
            // close frame in _pending.
            if (std::exchange(_closing, false)) {
                close();
                break;
            }
            continue;
        }
        // A packet starts with its operation byte: text before it is none.
        const auto packetStart = std::find_if(_pending.cbegin(), _pending.cend(), [](char c) {
            return startsPacketPort(QByteArray(1, c));
        });
        // With no operation byte found this removes everything, and the size check below ends the
        // loop.
        _pending.remove(0, packetStart - _pending.cbegin());
        if (_pending.size() < 3)
            break;
        const int length = packetLength(_pending);
        // A length of 0 would remove nothing from _pending and the loop would never end.
        if (length < 3) {
            _pending.clear();   // not a packet: nothing to make of it
            break;
        }
        if (_pending.size() < length)
            break;
        const QByteArray packet = _pending.left(length);
        _pending.remove(0, length);
        if (quint8(packet[0]) == kObexConnect) {
            _frames.append(packet);
            // The connect answer is already a whole packet with its own length, so it goes out
            // unwrapped; the handler is not asked.
            answers.append(_busy == Busy::None ? kObexConnectAnswer : wrapReply(_mode, kBusyShort));
            continue;
        }
        // One packet carries one frame, with no search for FF or 7E. A packet of 3 to 6 bytes
        // leaves an empty frame, which is still recorded and answered.
        answers += answerFrame(packet.mid(kHeaderLength));
        if (std::exchange(_closing, false)) {
            close();
            break;
        }
    }
    // Takes effect in mode Lg, where a frame without its 7E could grow without end; a 16-bit
    // packet length stays below this limit.
    if (_pending.size() > kMaxFrameBytes)
        _pending.clear();
    return answers;
}

} // namespace phonesim
