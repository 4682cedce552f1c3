/*
 * Lays out OBEX packets in the caller's buffer and reads an answer back as offsets into its bytes,
 * without copying. The builders check sizes before the first write, so a refused call leaves the
 * buffer as it was. A packet is a fixed part, then the optional headers, then perhaps a body; the
 * fixed part is 7 bytes for Connect, 5 for SetPath and 3 otherwise. An answer does not name its
 * request, so readAnswer needs the opcode that was sent to choose the event type and the place
 * where headers start.
 */
#include "links/ObexPacket.h"

#include "links/ObexHeaders.h"

#include <algorithm>
#include <cstring>

namespace obex {
namespace {
// Writes bytes 1 and 2, leaving byte 0 to the caller; this fits a packet and a Body header alike,
// as both start with a one-byte code. A length of 300 (0x012C) gives 0x01, 0x2C. Anything above
// 0xFFFF would lose its upper bits, so callers check first.
void putLength(char* out, int length)
{
    out[1] = char((length >> 8) & 0xFF);
    out[2] = char(length & 0xFF);
}

// A null pointer passes only together with length 0.
bool headersFit(const char* headers, int headersLength)
{
    return headersLength >= 0 && headersLength <= kMaxOptionalHeaders && (headers || headersLength == 0);
}

void copyHeaders(char* out, const char* headers, int headersLength)
{
    // memcpy must not be given a null pointer, even for zero bytes, and headers may be null here.
    if (headersLength > 0)
        std::memcpy(out, headers, size_t(headersLength));
}

// Header offset and length stay 0, so a reader of the result finds no headers to parse.
Answer malformed()
{
    Answer answer;
    answer.eventType = kEventError;
    answer.errorCode = kErrBadResponse;
    return answer;
}
} // namespace

int buildConnect(char* out, uint8_t opcode, uint8_t flags, uint16_t maxPacketLength, const char* headers,
                 int headersLength, uint8_t version)
{
    if (!headersFit(headers, headersLength))
        return kErrHeadersTooLong;
    const int length = headersLength + kConnectFixedLength;
    out[0] = char(opcode);
    putLength(out, length);
    out[3] = char(version);
    out[4] = char(flags);
    // High byte first: 65344 is 0xFF40 and goes out as 0xFF, 0x40.
    out[5] = char(maxPacketLength >> 8);
    out[6] = char(maxPacketLength & 0xFF);
    copyHeaders(out + kConnectFixedLength, headers, headersLength);
    return length;
}

int buildHeadersOnly(char* out, uint8_t opcode, const char* headers, int headersLength)
{
    if (!headersFit(headers, headersLength))
        return kErrHeadersTooLong;
    const int length = headersLength + kPrefixLength;
    out[0] = char(opcode);
    putLength(out, length);
    copyHeaders(out + kPrefixLength, headers, headersLength);
    return length;
}

int buildPut(char* out, bool final, const char* headers, int headersLength, const char* body, int bodyLength,
             int limit)
{
    return buildWithBody(out, final ? kOpPutFinal : kOpPut, final, headers, headersLength, body, bodyLength, limit);
}

int buildWithBody(char* out, uint8_t code, bool endOfBody, const char* headers, int headersLength, const char* body,
                  int bodyLength, int limit)
{
    if (!headersFit(headers, headersLength) || bodyLength < 0 || (bodyLength > 0 && !body))
        return kErrHeadersTooLong;
    const bool hasBody = body && bodyLength > 0;
    // An empty body adds no Body header at all. With 10 header bytes and 100 body bytes the packet
    // is 3 + 10 + 3 + 100 = 116 bytes long.
    const qint64 length = qint64(kPrefixLength) + headersLength + (hasBody ? kBodyPrefixLength + bodyLength : 0);
    if (length > std::min(limit, kMaxPacketLength))
        return kErrHeadersTooLong;
    out[0] = char(code);
    putLength(out, int(length));
    copyHeaders(out + kPrefixLength, headers, headersLength);
    if (hasBody) {
        char* at = out + kPrefixLength + headersLength;
        at[0] = char(endOfBody ? kHeaderEndOfBody : kHeaderBody);
        // The length in a Body header counts its own 3 prefix bytes, so 100 body bytes are stated
        // as 103.
        putLength(at, bodyLength + kBodyPrefixLength);
        std::memcpy(at + kBodyPrefixLength, body, size_t(bodyLength));
    }
    return int(length);
}

int buildSetPath(char* out, uint8_t flags, uint8_t constants, const char* headers, int headersLength)
{
    if (!headersFit(headers, headersLength))
        return kErrHeadersTooLong;
    const int length = headersLength + kSetPathFixedLength;
    out[0] = char(kOpSetPath);
    putLength(out, length);
    out[3] = char(flags);
    out[4] = char(constants);
    copyHeaders(out + kSetPathFixedLength, headers, headersLength);
    return length;
}

int buildBareResponse(char* out, uint8_t code)
{
    out[0] = char(code);
    putLength(out, kPrefixLength);
    return kPrefixLength;
}

int buildGetResponse(char* out, uint8_t code, const char* headers, int headersLength, int limit)
{
    // headersFit comes first and caps headersLength at 1000, so the sum after it cannot overflow.
    if (!headersFit(headers, headersLength) || headersLength + kPrefixLength > std::min(limit, kMaxPacketLength))
        return kErrHeadersTooLong;
    return buildHeadersOnly(out, code, headers, headersLength);
}

int packetLength(const char* bytes, int count)
{
    if (!bytes || count < kPrefixLength)
        return 0;
    // The casts stop a signed char from sign-extending bytes of 0x80 and above. The result is only
    // what the packet states; it may be below 3 or beyond count, which readAnswer checks.
    return (uint8_t(bytes[1]) << 8) | uint8_t(bytes[2]);
}

uint32_t eventTypeForCommand(uint8_t sentCommand)
{
    switch (sentCommand) {
    case kOpConnect:
        return kEventConnectResponse;
    case kOpDisconnect:
        return kEventDisconnectResponse;
    case kOpPut:
    case kOpPutFinal:
        return kEventPutResponse;
    case kOpGet:
    case kOpGetFinal:
        return kEventGetResponse;
    case kOpSetPath:
        return kEventSetPathResponse;
    case kOpAbort:
        return kEventAbortResponse;
    default:
        return kEventError;
    }
}

Answer readAnswer(const char* bytes, int count, uint8_t sentCommand)
{
    const uint32_t type = eventTypeForCommand(sentCommand);
    if (!bytes || count < kPrefixLength)
        return malformed();
    const int length = packetLength(bytes, count);
    int fixed = sentCommand == kOpConnect ? kConnectFixedLength : kPrefixLength;
    // Phones refuse a Connect with the bare response code too: the refusal
    // is kept, with no version, flags or packet size.
    if (sentCommand == kOpConnect && length == kPrefixLength && uint8_t(bytes[0]) != kResponseSuccess)
        fixed = kPrefixLength;
    // A Connect answered with success in only 3 bytes fails here, because fixed is still 7 and the
    // version, flags and size would be read past the packet.
    if (length < fixed || length > count)
        return malformed();
    Answer answer;
    answer.eventType = type;
    answer.responseCode = uint8_t(bytes[0]);
    // An unknown sent command still yields the phone's response code, reported as the error.
    if (type == kEventError) {
        answer.errorCode = answer.responseCode;
        return answer;
    }
    if (type == kEventAbortResponse)
        return answer;
    if (sentCommand == kOpConnect && fixed == kConnectFixedLength) {
        answer.version = uint8_t(bytes[3]);
        answer.flags = uint8_t(bytes[4]);
        answer.maxPacketSize = uint16_t((uint8_t(bytes[5]) << 8) | uint8_t(bytes[6]));
    }
    answer.headerOffset = fixed;
    // Measured from the stated length, not from count, so bytes after the packet are left out. A
    // 12-byte Connect answer gives offset 7 and length 5.
    answer.headerLength = length - fixed;
    if (answer.headerLength == 0)
        answer.headerOffset = 0;
    return answer;
}

} // namespace obex
