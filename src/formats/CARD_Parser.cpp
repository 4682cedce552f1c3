/*
 * Parses property lines of the form name;parameter=value:value, fed in chunks, and reports them to
 * two handlers. parse finds line ends, joins folded lines and passes bytes to the state machine
 * vcard_process_char, with the run functions as shortcuts that must give the same result. Names,
 * parameters and then the value gather in m_lineBuf; vcard_end_prop reports the property at its
 * colon, endValue the value at its line end, and vcard_clear_line resets for the next property. A
 * line end is held back until the next line shows that it is no fold, so the last call must pass
 * isFinal.
 */
#include "formats/CARD_Parser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace {

// vcard_clear_line frees a line buffer that has grown beyond this and keeps a smaller one for
// reuse.
constexpr std::size_t kKeptLineCapacity = 1024;
constexpr std::size_t kLineGrowth = 128;

// The value of each byte as a hexadecimal digit, -1 for a byte that is none.
constexpr auto kHexValues = [] {
    std::array<signed char, 256> values{};
    for (int c = 0; c < 256; ++c)
        values[std::size_t(c)] = -1;
    for (int c = '0'; c <= '9'; ++c)
        values[std::size_t(c)] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        values[std::size_t(c)] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        values[std::size_t(c)] = static_cast<signed char>(c - 'A' + 10);
    return values;
}();

// The parameter is unsigned, so a byte of 0x80 or more cannot become a negative index; callers
// cast from char first.
int hexDigit(unsigned char c)
{
    return kHexValues[c];
}

} // namespace

CARD_Parser::CARD_Parser(const CARD_ParserPolicy& policy)
    : m_policy(policy)
{
}

int CARD_Parser::parse(const char* bytes, int count, bool isFinal)
{
    // Null bytes make an empty chunk, so a final call can still end the last line.
    if (!bytes)
        count = 0;
    // Once stopped, further chunks are ignored and count as success.
    if (m_stopped)
        return 1;
    for (int i = 0; i < count; ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0 && m_policy.dropNul)
            continue;
        if (c == '\r' && m_policy.loneCREndsLine) {
            // A CR that is the last byte of a chunk cannot see whether an LF follows, so it ends
            // the line by itself.
            if (i + 1 < count && bytes[i + 1] == '\n')
                continue;                       // CR LF: the LF ends the line
            c = '\n';
        }
        if (m_softBreak) {
            // The line after a quoted-printable soft break goes on with the
            // value as it is written, a leading blank included; an empty line
            // ends the value.
            m_softBreak = false;
            if (c != '\n') {
                m_startOfLine = false;
                if (!vcard_process_char(c))
                    return 0;
                continue;
            }
        }
        // The first byte of a line decides what the held-back line end meant: normally a blank
        // makes a fold and any other byte ends the previous line.
        if (m_startOfLine) {
            if (c == '\n') {
                // m_fed is the stream offset of this chunk's first byte, so m_fed + i is a
                // position that holds across chunks.
                m_lastLineEnd = m_fed + i;
                // A folded line of its blank or tab alone adds nothing (a CR
                // taken for the folding blank goes on folding).
                if (m_foldedByBlank)
                    m_folding = false;
                continue;                       // empty lines vanish
            }
            // Only the first blank goes; a second one belongs to the content. "NOTE:ab" followed
            // by a line of two blanks and "cd" gives "ab cd", unless foldFeedsBlank adds one more.
            if (!m_folding && isWhitespace(c)) {
                m_folding = true;               // the folding blank is consumed
                m_foldedByBlank = c == ' ' || c == '\t';
                continue;
            }
            m_startOfLine = false;
            if (m_policy.base64BlockLength && m_state == ValueState && m_encoding == Base64 && m_startOfData) {
                // A base64 value that starts on the next line, unindented.
                i += takeBase64Block(bytes + i, count - i) - 1;
                // The block was the whole value and i stands on its last byte, so what follows is
                // treated as a new line.
                m_startOfLine = true;
                m_folding = false;
                m_lastLineEnd = m_fed + i;
                continue;
            }
            if (!m_folding && m_policy.plainValueContinuesOnSecondBlank && m_state == ValueState
                && m_encoding == NoEncoding && i + 1 < count && (bytes[i + 1] == ' ' || bytes[i + 1] == '\t')) {
                // A line such as "a bc" goes on with the value as "abc": its first byte is added,
                // and no line end is fed.
                if (!vcard_process_char(c))
                    return 0;
                ++i;                            // the blank after it is skipped
                continue;
            }
            // An escape left open at the end of the folded line is dropped, so an "=" just before
            // a fold acts as a soft break.
            if (m_folding && m_encoding == QuotedPrintable)
                m_decoding = false;
            if (!m_folding) {
                // Feeds the line end held back since the previous line; this is where that line's
                // value is delivered.
                vcard_process_char('\n');
                // The data handler runs inside the call above. A stop is tested only here, at the
                // end of the input and on entry to parse, so within a chunk the current value is
                // still delivered whole. m_position then gives the line end that closed it.
                if (m_stopped) {
                    m_position = m_lastLineEnd;
                    return 1;
                }
                if (m_continueAt >= 0) {
                    // m_continueAt is a stream offset. With m_fed 1000, m_continueAt 1050 and i at
                    // 20, at is 50 and i becomes 49, so the loop goes on with byte 50. A target at
                    // or before i is ignored.
                    const long long at = m_continueAt - m_fed;
                    m_continueAt = -1;
                    if (at > i) {
                        i = int(std::min<long long>(at, count)) - 1;
                        m_startOfLine = true;
                        m_lastLineEnd = m_fed + i;
                        continue;
                    }
                }
                // Moved only now, so it still held the previous line's start while that line's
                // value was delivered.
                m_lineStart = m_fed + i;
            } else if (m_policy.foldFeedsBlank) {
                vcard_process_char(' ');
            }
        } else if (c == '\n') {
            // The line end is only noted here; whether it ends the property depends on the next
            // line.
            m_startOfLine = true;
            m_folding = false;
            m_lastLineEnd = m_fed + i;
            m_softBreak = m_policy.qpSoftBreakJoinsLines && takeSoftBreak();
            continue;
        }
        // Runs are taken only after the first value byte, because the machine still has to skip
        // the blanks before it. A run of 0 means that this byte needs the machine, which gets it
        // below.
        if (m_state == ValueState && !m_startOfData && m_dataHandler && c != '\r') {
            if (const int taken = takeValueRun(bytes + i, count - i); taken > 0) {
                i += taken - 1;
                continue;
            }
        } else if (m_state == NameState || m_state == ParamNameState
                   || (m_state == ParamValueState && !m_paramQuoted)) {
            if (const int taken = takeWordRun(bytes + i, count - i); taken > 0) {
                i += taken - 1;
                continue;
            }
        }
        if (m_policy.base64BlockLength && m_state == ValueState && m_encoding == Base64 && m_startOfData
            && !isWhitespace(c)) {
            // takeBase64Block returns at least 1; the 1 taken off is made up by the loop's own
            // ++i.
            i += takeBase64Block(bytes + i, count - i) - 1;
            m_startOfLine = true;
            m_folding = false;
            m_lastLineEnd = m_fed + i;
            continue;
        }
        // A refused byte ends the call with 0, and m_fed is not moved on.
        if (!vcard_process_char(c))
            return 0;
    }
    if (isFinal) {
        // At the start of a line the input ended with the line end noted last; otherwise its last
        // byte is the position.
        const long long last = m_startOfLine ? m_lastLineEnd : m_fed + count - 1;
        // No further line can turn the held-back line end into a fold, so it is fed now. Without
        // it the last value would not be delivered.
        vcard_process_char('\n');
        m_startOfLine = true;
        m_folding = false;
        if (m_stopped)
            m_position = last;
    }
    m_fed += count;
    return 1;
}

int CARD_Parser::takeBase64Block(const char* bytes, int count)
{
    // The policy measures the block; the clamp keeps the loop moving by at least one byte and
    // inside the chunk.
    const int length = std::clamp(m_policy.base64BlockLength(bytes, count), 1, count);
    if (m_dataHandler) {
        // The block is passed on undecoded, straight from the input, and then the same end mark,
        // null with 0, that endValue sends.
        m_dataHandler(m_userData, bytes, length);
        m_dataHandler(m_userData, nullptr, 0);
    }
    vcard_clear_line();
    return length;
}

int CARD_Parser::takeWordRun(const char* bytes, int count)
{
    // In a name, a parameter name or a parameter value, the machine adds every
    // byte that is no separator, escape, blank or line end as it is: those
    // bytes go in one step.
    static constexpr auto kWordByte = [] {
        std::array<bool, 256> word{};
        for (int c = 0x21; c < 0x100; ++c)
            word[std::size_t(c)] = c != ':' && c != ';' && c != '=' && c != ',' && c != '\\' && c != 0x7F;
        return word;
    }();
    // The room left under kMaxLineLength. The inner min keeps the unsigned subtraction from
    // wrapping should the buffer be longer than the limit.
    const int room = int(std::min<std::size_t>(kMaxLineLength - std::min(m_lineBuf.size(), kMaxLineLength), count));
    int end = 0;
    // A quote in a parameter value opens or closes a quoted part: one byte at
    // a time from there.
    const bool quotes = m_state == ParamValueState;
    while (end < room && kWordByte[static_cast<unsigned char>(bytes[end])] && !(quotes && bytes[end] == '"'))
        ++end;
    // 0 makes parse hand the byte to the machine instead.
    if (end == 0 || !reserveLine(std::size_t(end)))
        return 0;
    m_lineBuf.append(bytes, std::size_t(end));
    return end;
}

bool CARD_Parser::growLine(std::size_t more)
{
    const std::size_t at = m_lineBuf.size();
    // With 100 bytes held and 10 more wanted this gives max(200, 110, 228) = 228; with 1000 held
    // it gives 2000. takeWordRun and takeValueRun limit their runs to the room left, so the capped
    // size still holds them.
    const std::size_t grown = std::max({at * 2, at + more, at + kLineGrowth});
    try {
        m_lineBuf.reserve(std::min(grown, kMaxLineLength));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int CARD_Parser::takeValueRun(const char* bytes, int count)
{
    // The bytes the machine would add to the value one by one, up to the next
    // line-end byte, NUL or "=" that is not a complete escape, in one step:
    // plain bytes as they are, a quoted-printable "=" and two hex digits as
    // their byte. Never past the longest line, so the machine still refuses
    // the byte that would pass it.
    const bool quoted = m_encoding == QuotedPrintable;
    // Base64 values and an open quoted-printable escape go through the machine, which keeps their
    // unfinished groups.
    if (!(quoted && !m_decoding) && m_encoding != NoEncoding && m_encoding != EightBit)
        return 0;
    // Bytes that end a run: line ends, NUL and, in quoted-printable, "=".
    static constexpr auto kStops = [] {
        std::array<std::array<bool, 256>, 2> stops{};
        for (auto& table : stops)
            table['\n'] = table['\r'] = table['\0'] = true;
        stops[1]['='] = true;
        return stops;
    }();
    const std::array<bool, 256>& stop = kStops[quoted ? 1 : 0];
    const int room = int(std::min<std::size_t>(kMaxLineLength - std::min(m_lineBuf.size(), kMaxLineLength), count));
    int end = 0;
    bool escapes = false;
    while (end < room) {
        const char b = bytes[end];
        if (!stop[static_cast<unsigned char>(b)]) {
            ++end;
            continue;
        }
        if (b == '=') {
            // An escape cut by the end of the chunk is left to the machine, which keeps its state
            // between calls.
            if (end + 2 >= room || hexDigit(static_cast<unsigned char>(bytes[end + 1])) < 0
                || hexDigit(static_cast<unsigned char>(bytes[end + 2])) < 0)
                break;
            escapes = true;
            end += 3;
            continue;
        }
        break;
    }
    if (end == 0)
        return 0;
    if (!reserveLine(std::size_t(end)))
        return 0;
    const std::size_t at = m_lineBuf.size();
    if (!escapes) {
        m_lineBuf.append(bytes, std::size_t(end));
        return end;
    }
    // Room is made for the undecoded length and then cut to what was written: "a=41b" takes 5
    // bytes and leaves the 3 bytes "aAb".
    m_lineBuf.resize(at + std::size_t(end));
    char* out = m_lineBuf.data() + at;
    for (int i = 0; i < end; ++i) {
        if (bytes[i] == '=') {
            *out++ = char(hexDigit(static_cast<unsigned char>(bytes[i + 1])) * 16
                          + hexDigit(static_cast<unsigned char>(bytes[i + 2])));
            i += 2;
        } else {
            *out++ = bytes[i];
        }
    }
    m_lineBuf.resize(std::size_t(out - m_lineBuf.data()));
    return end;
}

// Takes one byte through the states; false means the input is refused. Names and parameter values
// are stored with a NUL after each, so vcard_end_prop can hand them out as plain C strings.
bool CARD_Parser::vcard_process_char(unsigned char c)
{
    if (c == '\n' && m_state != NameState && m_state != ValueState && m_policy.lineEndEndsParams) {
        vcard_clear_line();
        return true;
    }
    switch (m_state) {
    case NameState:
        if (c == '\r')
            return true;
        // A line without a colon is dropped without a handler call.
        if (c == '\n') {
            vcard_clear_line();
            return true;
        }
        if (c == ':')
            return vcard_end_prop();
        if (c == ';') {
            if (!vcard_add_char_to_line('\0'))
                return false;
            m_state = BeforeParamState;
            return true;
        }
        if (isWhitespace(c))
            return true;
        return vcard_add_char_to_line(char(c));

    case BeforeParamState:
        // A colon right after a semicolon, as in "TEL;:123", either ends the parameters or refuses
        // the input, by policy.
        if (c == ':') {
            if (m_policy.colonBeforeParamEndsParams)
                return vcard_end_prop();
            vcard_clear_line();
            return false;
        }
        if (isWhitespace(c))
            return true;
        card_add_param();
        if (!vcard_add_char_to_line(char(c)))
            return false;
        m_state = ParamNameState;
        return true;

    case ParamNameState:
        if (c == ';') {
            if (!vcard_add_char_to_line('\0'))
                return false;
            m_state = BeforeParamState;
            return true;
        }
        if (c == '=') {
            if (!vcard_add_char_to_line('\0'))
                return false;
            m_state = BeforeParamValueState;
            return true;
        }
        if (c == ':')
            return vcard_end_prop();
        // "TEL;HOME,VOICE:" gives the two parameters HOME and VOICE, both without a value. The
        // state stays, as the next byte already belongs to the new name.
        if (c == ',' && m_policy.commaSeparatesParams) {
            if (!vcard_add_char_to_line('\0'))
                return false;
            card_add_param();
            return true;
        }
        if (isWhitespace(c))
            return true;
        return vcard_add_char_to_line(char(c));

    case BeforeParamValueState:
        if (c == ':' || c == ';') {
            if (!m_policy.emptyParamValueDropsParam) {
                vcard_clear_line();
                return false;
            }
            // The parameter's name stays in m_lineBuf, but with its offsets gone no handler sees
            // it.
            if (!m_params.empty())
                m_params.pop_back();
            if (c == ':')
                return vcard_end_prop();
            m_state = BeforeParamState;
            return true;
        }
        if (isWhitespace(c))
            return true;
        card_set_paramvalue();
        if (!vcard_add_char_to_line(char(c)))
            return false;
        m_state = ParamValueState;
        m_paramQuoted = c == '"';
        return true;

    case ParamValueState:
        // Quotes stay part of the value. Between them colon and semicolon lose their meaning, so
        // X="a:b" is one value.
        if (c == '"') {
            m_paramQuoted = !m_paramQuoted;
        } else if (m_paramQuoted) {
            // A quote left open ends with its line.
            if (c == '\n')
                m_paramQuoted = false;
            return c == '\r' || c == '\n' || vcard_add_char_to_line(char(c));
        }
        if (c == ':') {
            if (m_valueEscape && m_policy.escapedColonIsLiteral) {
                m_valueEscape = false;
                return vcard_add_char_to_line(':');
            }
            return vcard_end_prop();
        }
        // After a backslash the semicolon is part of the value; the backslash itself was not
        // stored.
        if (c == ';') {
            if (m_valueEscape) {
                m_valueEscape = false;
                return vcard_add_char_to_line(';');
            }
            if (!vcard_add_char_to_line('\0'))
                return false;
            m_state = BeforeParamState;
            return true;
        }
        if (isWhitespace(c))
            return true;
        if (c == '\\') {
            if (!m_valueEscape) {
                m_valueEscape = true;
                return true;
            }
            m_valueEscape = false;
            return vcard_add_char_to_line('\\');
        }
        return vcard_add_char_to_line(char(c));

    case ValueState:
        if (c == '\n')
            return endValue();
        if (c == '\r')
            return true;
        // Blanks between the colon and the first value byte are not part of the value.
        if (m_startOfData && isWhitespace(c))
            return true;
        m_startOfData = false;
        // Without a data handler the value is passed over, neither stored nor decoded.
        if (!m_dataHandler)
            return true;
        return decodeValueByte(c);
    }
    return true;
}

// Gathers escape digits or base64 characters in m_decodeBuf, with m_dbLen as their count, and adds
// to the value once a group is whole. Both are members, so a group may be split between two
// chunks.
bool CARD_Parser::decodeValueByte(unsigned char c)
{
    if (m_encoding == QuotedPrintable) {
        if (!m_decoding) {
            if (c == '=') {
                m_decoding = true;
                m_dbLen = 0;
                return true;
            }
            return vcard_add_char_to_line(char(c));
        }
        if (m_dbLen == 2) {
            // The pair waited for its "=": no line end came, so it stands.
            if (!decodeQuotedPair())
                return false;
            // decodeQuotedPair has cleared m_decoding, so this second pass treats c as a fresh
            // byte and goes no deeper.
            return decodeValueByte(c);
        }
        m_decodeBuf[m_dbLen++] = c;
        if (m_dbLen < 2)
            return true;
        // A second "=" may be a soft line break: the pair waits for the next byte.
        if (c == '=' && m_policy.qpSoftBreakJoinsLines)
            return true;
        return decodeQuotedPair();
    }
    if (m_encoding == Base64 && !m_policy.base64Raw) {
        if (isWhitespace(c))
            return true;
        if (m_dbLen >= 4)
            return decodeBase64Quantum();       // a refused quantum stays refused
        m_decodeBuf[m_dbLen++] = c;
        if (m_dbLen < 4)
            return true;
        return decodeBase64Quantum();
    }
    return vcard_add_char_to_line(char(c));
}

bool CARD_Parser::decodeQuotedPair()
{
    // Two characters read as a hexadecimal number: a leading blank is skipped,
    // reading stops at the first character that is no hex digit.
    int i = 0;
    if (isWhitespace(m_decodeBuf[0]))
        i = 1;
    // "41" gives the byte 0x41, "4G" gives 4 and "ZZ" gives 0.
    unsigned value = 0;
    for (; i < 2; ++i) {
        const int digit = hexDigit(m_decodeBuf[i]);
        if (digit < 0)
            break;
        value = value * 16 + unsigned(digit);
    }
    m_decoding = false;
    m_dbLen = 0;
    return vcard_add_char_to_line(char(value & 0xFF));
}

bool CARD_Parser::takeSoftBreak()
{
    // The value's last byte was an "=" that opened an escape, or one that
    // stands where an escape's first or second digit belongs: that "=" goes,
    // the escape it interrupted stays open.
    if (m_state != ValueState || m_encoding != QuotedPrintable || !m_decoding)
        return false;
    // For example, "=4=" at a line end has "4" and "=" pending. The "=" goes, and a "1" at the
    // start of the next line completes 41, the letter A.
    if (m_dbLen == 0)
        m_decoding = false;
    else if (m_decodeBuf[m_dbLen - 1] == '=')
        --m_dbLen;
    else
        return false;
    return true;
}

// Four characters of 6 bits give up to three bytes. With the standard alphabet "TWFu" is 19, 22,
// 5, 46 and gives 77, 97, 110, which is "Man"; "TQ==" gives "M" alone.
bool CARD_Parser::decodeBase64Quantum()
{
    const int a = Base64ToOrd(m_decodeBuf[0]);
    const int b = Base64ToOrd(m_decodeBuf[1]);
    if (a < 0 || b < 0)
        return false;
    const int c = Base64ToOrd(m_decodeBuf[2]);
    const int d = Base64ToOrd(m_decodeBuf[3]);
    if (m_decodeBuf[2] != '=' && c < 0)
        return false;
    if (m_decodeBuf[2] != '=' && m_decodeBuf[3] != '=' && d < 0)
        return false;
    // Check before appending, so a refused quantum leaves the value untouched.
    if (!vcard_add_char_to_line(char((a << 2) | (b >> 4))))
        return false;
    if (m_decodeBuf[2] != '=') {
        if (!vcard_add_char_to_line(char(((b << 4) & 0xFF) | (c >> 2))))
            return false;
        if (m_decodeBuf[3] != '=') {
            if (!vcard_add_char_to_line(char(((c << 6) & 0xFF) | d)))
                return false;
        }
    }
    // Reset only on success: after a refusal the count stays 4, which decodeValueByte tests before
    // it stores another character.
    m_dbLen = 0;
    return true;
}

bool CARD_Parser::isWord(const char* text, const char* upperWord) const
{
    if (!m_policy.encodingInAnyCase)
        return std::strcmp(text, upperWord) == 0;
    for (; *upperWord; ++text, ++upperWord) {
        // A text that is too short stops here, since its closing NUL matches no character of the
        // word; the test after the loop rejects one that is too long.
        const char c = *text;
        if (c != *upperWord && !(*upperWord >= 'A' && *upperWord <= 'Z' && c == char(*upperWord | 0x20)))
            return false;
    }
    return *text == '\0';
}

int CARD_Parser::encodingOfParameter(const char* name, const char* value) const
{
    // "ENCODING=BASE64" is judged by its value, a bare "BASE64" by its name. A result of -1 leaves
    // the encoding as it is.
    const bool named = (name[0] == 'E' || (name[0] == 'e' && m_policy.encodingInAnyCase)) && isWord(name, "ENCODING");
    const char* tested = named ? value : name;
    // Each of the words starts with Q, B or 8.
    if (!tested)
        return -1;
    // Clearing bit 0x20 turns a lower-case ASCII letter into its capital, so "base64" passes the
    // first-letter test too.
    const char first = m_policy.encodingInAnyCase && tested[0] >= 'a' && tested[0] <= 'z' ? char(tested[0] & ~0x20)
                                                                                          : tested[0];
    if (first != 'Q' && first != 'B' && first != '8')
        return -1;
    if (isWord(tested, "QUOTED-PRINTABLE"))
        return QuotedPrintable;
    if (isWord(tested, "BASE64") || (!named && m_policy.bareBIsBase64 && isWord(tested, "B")))
        return Base64;
    if (isWord(tested, "8BIT"))
        return EightBit;
    return -1;
}

bool CARD_Parser::vcard_end_prop()
{
    if (m_propHandler) {
        // Closes the last string. This must come before base is taken, since adding a byte may
        // move the buffer and with it every pointer into it.
        if (!vcard_add_char_to_line('\0'))
            return false;
        const char* base = m_lineBuf.data();
        m_paramList.clear();
        // "TEL;TYPE=home:" puts TEL, TYPE and home at offsets 0, 4 and 9, so m_params holds (4, 9)
        // and the handler gets "TEL" with the list TYPE, home, null, null.
        for (const auto& [nameAt, valueAt] : m_params) {
            const char* name = base + nameAt;
            const char* value = valueAt >= 0 ? base + valueAt : nullptr;
            m_paramList.push_back(name);
            m_paramList.push_back(value);
            // If several parameters name an encoding, the last one counts.
            if (const int encoding = encodingOfParameter(name, value); encoding >= 0)
                m_encoding = encoding;
        }
        m_paramList.push_back(nullptr);
        m_paramList.push_back(nullptr);
        // The strings are good only during this call: m_lineBuf is cleared right after it and then
        // gathers the value.
        m_propHandler(m_userData, base, m_paramList.data());
    }
    m_lineBuf.clear();
    m_state = ValueState;
    return true;
}

bool CARD_Parser::endValue()
{
    if (!m_dataHandler) {
        vcard_clear_line();
        return true;
    }
    if (m_encoding == QuotedPrintable && m_decoding && m_dbLen == 2)
        decodeQuotedPair(); // a pair that waited for a line end
    if (m_encoding == Base64 && !m_policy.base64Raw && m_dbLen > 0) {
        // Pad an incomplete quantum: two or three pending characters give one or
        // two bytes. A single character (or a quantum that cannot be decoded)
        // cannot be completed and is dropped.
        if (m_dbLen >= 2 && m_dbLen < 4) {
            // "TWE" becomes "TWE=" and gives "Ma".
            while (m_dbLen < 4)
                m_decodeBuf[m_dbLen++] = '=';
            decodeBase64Quantum();
        }
        m_dbLen = 0;
    }
    // The value comes in one piece, then null with 0 marks its end; an empty value gives the end
    // mark alone.
    if (!m_lineBuf.empty())
        m_dataHandler(m_userData, m_lineBuf.data(), int(m_lineBuf.size()));
    m_dataHandler(m_userData, nullptr, 0);
    vcard_clear_line();
    return true;
}

void CARD_Parser::vcard_clear_line()
{
    // Resets what belongs to one property; m_startOfLine and m_folding are kept by parse and stay
    // as they are.
    m_state = NameState;
    m_lineBuf.clear();
    if (m_lineBuf.capacity() > kKeptLineCapacity)
        m_lineBuf.release();
    m_startOfData = true;
    m_params.clear();
    m_valueEscape = false;
    m_paramQuoted = false;
    m_encoding = NoEncoding;
    m_decoding = false;
    m_softBreak = false;
    m_dbLen = 0;
    std::memset(m_decodeBuf, 0, sizeof m_decodeBuf);
}

bool CARD_Parser::growLineAndAdd(char c)
{
    // At the limit the gathered text is given up and the byte refused.
    if (m_lineBuf.size() >= kMaxLineLength) {
        m_lineBuf.release();
        return false;
    }
    // Doubling keeps a long value linear; the cap keeps the limit exact.
    const std::size_t grown = std::max(m_lineBuf.size() * 2, m_lineBuf.size() + kLineGrowth);
    try {
        m_lineBuf.reserve(std::min(grown, kMaxLineLength));
    } catch (const std::bad_alloc&) {
        m_lineBuf.release();
        return false;
    }
    m_lineBuf.push_back(c);
    return true;
}

void CARD_Parser::card_add_param()
{
    // Offsets and not pointers, because m_lineBuf may move while it grows. The -1 stands until a
    // value starts, and reaches the handler as null.
    m_params.emplace_back(int(m_lineBuf.size()), -1);
}

void CARD_Parser::card_set_paramvalue()
{
    if (!m_params.empty())
        m_params.back().second = int(m_lineBuf.size());
}

const char* CARD_ParserVersion()
{
    return "1.0";
}

CARD_Parser* CARD_ParserCreate()
{
    // Null when there is no memory for the parser; CARD_ParserFree takes the object back.
    return new (std::nothrow) CARD_Parser();
}

void CARD_ParserFree(CARD_Parser* parser)
{
    delete parser;
}

void CARD_SetUserData(CARD_Parser* parser, void* userData)
{
    // A null parser is ignored, here and in the handler setters below.
    if (parser)
        parser->setUserData(userData);
}

void* CARD_GetUserData(CARD_Parser* parser)
{
    return parser ? parser->userData() : nullptr;
}

void CARD_SetPropHandler(CARD_Parser* parser, CARD_PropHandler handler)
{
    if (parser)
        parser->setPropHandler(handler);
}

void CARD_SetDataHandler(CARD_Parser* parser, CARD_DataHandler handler)
{
    if (parser)
        parser->setDataHandler(handler);
}

int CARD_Parse(CARD_Parser* parser, const char* bytes, int count, int isFinal)
{
    // A null parser gives 0, the same answer as refused input.
    return parser ? parser->parse(bytes, count, isFinal != 0) : 0;
}

int strcmpi(const char* a, const char* b)
{
    // The comparison is exact, so "ABC" and "abc" differ; null counts as the empty string.
    return std::strcmp(a ? a : "", b ? b : "");
}
