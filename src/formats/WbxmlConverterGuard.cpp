#include "formats/WbxmlConverterGuard.h"

#include <cstring>
#include <iconv.h>

// The walk follows libwbxml2's parser (0.11) token for token: where it would
// stop with an error the walk stops too, and where it would go on (it reads
// unknown tags and attributes as "unknown") the walk goes on. Each text or
// opaque datum of an element's content is walked as a document of its own,
// as the library parses the content of a SyncML Data element that holds
// WBXML (device information) as one. Every text the walk reads out of a
// document, in whichever nested document, is paid from one budget, and the
// nested documents walked are counted: string-table references inside nested
// documents would otherwise multiply the work level by level.
namespace {

// The global tokens of WBXML.
enum : quint8 {
    kSwitchPage = 0x00,
    kEnd = 0x01,
    kEntity = 0x02,
    kStrI = 0x03,
    kLiteral = 0x04,
    kExtI0 = 0x40,
    kExtI1 = 0x41,
    kExtI2 = 0x42,
    kPi = 0x43,
    kLiteralC = 0x44,
    kExtT0 = 0x80,
    kExtT1 = 0x81,
    kExtT2 = 0x82,
    kStrT = 0x83,
    kLiteralA = 0x84,
    kExt0 = 0xC0,
    kExt1 = 0xC1,
    kExt2 = 0xC2,
    kOpaque = 0xC3,
    kLiteralAc = 0xC4,
};
constexpr quint8 kTagWithAttributes = 0x80;
constexpr quint8 kTagWithContent = 0x40;
constexpr quint8 kTagMask = 0x3F;

constexpr quint32 kPublicIdUnknown = 0x01;
constexpr quint32 kCharsetUsAscii = 3;
constexpr quint32 kCharsetUtf8 = 106;
constexpr quint32 kCharsetUcs2 = 1000;
constexpr quint32 kCharsetUtf16 = 1015;

// A message holds device information; nothing holds a document deeper.
constexpr int kMaxDocumentNesting = 4;
// What reading one text costs beyond its bytes, in bytes of the text budget.
constexpr quint64 kTextCost = 256;
// A message carries its device information once or twice.
constexpr int kMaxNestedDocuments = 16;

// What all walks of one message may still do, shared with the walks of the
// documents nested in it.
struct WalkBudget {
    quint64 textBytes; // of text read out of the documents
    int documents = kMaxNestedDocuments; // nested documents walked
};

// How the library reads an extension token, which depends on the language.
enum class Extensions { Token, Wml, WirelessVillage };

// What else the walk needs to know of a language. TagTypedOpaque: the library
// decodes opaque content by the tag it was last told of, and reads a null
// pointer where an unknown tag or an element's end left it none. SyncML: it
// writes opaque NextNonce content in base64, and fails on an empty one
// leaving the buffer it read it into behind.
enum class Kind { Plain, DeviceInfo, TagTypedOpaque, SyncML };
constexpr quint8 kNextNoncePage = 1;
constexpr quint8 kNextNonceTag = 0x10;

struct KnownLanguage {
    quint32 publicId; // kPublicIdUnknown: named by its text only
    const char* text;
    Extensions extensions;
    Kind kind = Kind::Plain;
};

// The languages libwbxml2 has code tables for; a document naming another is
// refused before its body is read.
const KnownLanguage kLanguages[] = {
    {0x02, "-//WAPFORUM//DTD WML 1.0//EN", Extensions::Wml},
    {0x04, "-//WAPFORUM//DTD WML 1.1//EN", Extensions::Wml},
    {0x09, "-//WAPFORUM//DTD WML 1.2//EN", Extensions::Wml},
    {0x0A, "-//WAPFORUM//DTD WML 1.3//EN", Extensions::Wml},
    {0x03, "-//WAPFORUM//DTD WTA 1.0//EN", Extensions::Token},
    {0x0C, "-//WAPFORUM//DTD WTA-WML 1.2//EN", Extensions::Wml},
    {0x08, "-//WAPFORUM//DTD CHANNEL 1.1//EN", Extensions::Token},
    {0x01, "-//WAPFORUM//DTD CHANNEL 1.2//EN", Extensions::Token},
    {0x05, "-//WAPFORUM//DTD SI 1.0//EN", Extensions::Token},
    {0x06, "-//WAPFORUM//DTD SL 1.0//EN", Extensions::Token},
    {0x07, "-//WAPFORUM//DTD CO 1.0//EN", Extensions::Token},
    {0x0B, "-//WAPFORUM//DTD PROV 1.0//EN", Extensions::Token},
    {0x0D, "-//WAPFORUM//DTD EMN 1.0//EN", Extensions::Token},
    {0x0E, "-//OMA//DTD DRMREL 1.0//EN", Extensions::Token, Kind::TagTypedOpaque},
    {0x1201, "-//SYNCML//DTD SyncML 1.2//EN", Extensions::Token, Kind::SyncML},
    {0x1203, "-//SYNCML//DTD DevInf 1.2//EN", Extensions::Token, Kind::DeviceInfo},
    {0x1202, "-//SYNCML//DTD MetInf 1.2//EN", Extensions::Token},
    {0x01, "-//OMA//DTD-DM-DDF 1.2//EN", Extensions::Token},
    {0x0FD3, "-//SYNCML//DTD SyncML 1.1//EN", Extensions::Token, Kind::SyncML},
    {0x0FD4, "-//SYNCML//DTD DevInf 1.1//EN", Extensions::Token, Kind::DeviceInfo},
    {0x01, "-//SYNCML//DTD MetInf 1.1//EN", Extensions::Token},
    {0x0FD1, "-//SYNCML//DTD SyncML 1.0//EN", Extensions::Token, Kind::SyncML},
    {0x0FD2, "-//SYNCML//DTD DevInf 1.0//EN", Extensions::Token, Kind::DeviceInfo},
    {0x10, "-//OMA//DTD WV-CSP 1.1//EN", Extensions::WirelessVillage, Kind::TagTypedOpaque},
    {0x01, "-//OMA//DTD WV-CSP 1.2//EN", Extensions::WirelessVillage, Kind::TagTypedOpaque},
    {0x01, "-//AIRSYNC//DTD AirSync//EN", Extensions::Token},
    {0x01, "-//MICROSOFT//DTD ActiveSync//EN", Extensions::Token},
    {0x8F, "-//CONML//DTD ConML//EN", Extensions::Token},
};

// The character sets libwbxml2 knows, by their IANA number.
const char* charsetName(quint32 mib)
{
    switch (mib) {
    case 3: return "US-ASCII";
    case 4: return "ISO-8859-1";
    case 5: return "ISO-8859-2";
    case 6: return "ISO-8859-3";
    case 7: return "ISO-8859-4";
    case 8: return "ISO-8859-5";
    case 9: return "ISO-8859-6";
    case 10: return "ISO-8859-7";
    case 11: return "ISO-8859-8";
    case 12: return "ISO-8859-9";
    case 17: return "Shift_JIS";
    case 106: return "UTF-8";
    case 1000: return "ISO-10646-UCS-2";
    case 1015: return "UTF-16";
    case 2026: return "Big5";
    default: return nullptr;
    }
}

class WbxmlWalk {
public:
    // metaCharset: what a document naming no character set is read in (the
    // converter's UTF-8, or the character set of the document it is in).
    WbxmlWalk(const QByteArray& doc, int nesting, int depth, int maxDepth, quint32 metaCharset, WalkBudget& budget)
        : m_doc(doc), m_nesting(nesting), m_depth(depth), m_maxDepth(maxDepth), m_metaCharset(metaCharset),
          m_budget(budget)
    {
    }

    std::optional<QString> run(WbxmlLanguage language)
    {
        document(language);
        return m_why;
    }

private:
    // Every step answers whether the library goes on past it: false where
    // it stops with an error, and where the walk found what it must not see.
    bool refuse(const QString& why)
    {
        if (!m_why)
            m_why = why;
        return false;
    }

    // Pays for one text of length bytes read out of the document: its bytes,
    // and as many again as reading and walking any text costs however short
    // (a copy, a walk begun), so that many short texts are paid for too.
    bool spend(qsizetype length)
    {
        const quint64 cost = quint64(length) + kTextCost;
        if (cost > m_budget.textBytes) {
            m_budget.textBytes = 0;
            return refuse(QStringLiteral("more text than a message can hold"));
        }
        m_budget.textBytes -= cost;
        return true;
    }

    bool byteAt(qsizetype at, quint8& byte) const
    {
        if (at < 0 || at >= m_doc.size())
            return false;
        byte = quint8(m_doc.at(at));
        return true;
    }
    bool is(quint8 token) const
    {
        quint8 byte = 0;
        return byteAt(m_pos, byte) && byte == token;
    }
    bool u8(quint8& byte)
    {
        if (!byteAt(m_pos, byte))
            return false;
        ++m_pos;
        return true;
    }
    // Five bytes at most, shifted in 32 bits as the library does (a fifth
    // byte's high bits are lost).
    bool mbUint32(quint32& value)
    {
        quint32 result = 0;
        for (int i = 0; i < 5; ++i) {
            quint8 byte = 0;
            if (!u8(byte))
                return false;
            result = (result << 7) | (byte & 0x7F);
            if (!(byte & 0x80)) {
                value = result;
                return true;
            }
        }
        return false;
    }

    static bool isExtensionToken(quint8 byte)
    {
        return byte == kExtI0 || byte == kExtI1 || byte == kExtI2 || byte == kExtT0 || byte == kExtT1
            || byte == kExtT2 || byte == kExt0 || byte == kExt1 || byte == kExt2;
    }
    bool isExtension() const
    {
        quint8 byte = 0;
        return byteAt(is(kSwitchPage) ? m_pos + 2 : m_pos, byte) && isExtensionToken(byte);
    }
    bool isString() const { return is(kStrI) || is(kStrT); }
    bool isLiteral() const { return is(kLiteral) || is(kLiteralA) || is(kLiteralC) || is(kLiteralAc); }
    bool isAttributeValue() const
    {
        quint8 current = 0;
        if (!byteAt(m_pos, current))
            return false;
        if (current == kSwitchPage) {
            quint8 next = 0;
            if (!byteAt(m_pos + 2, next))
                return false;
            if (next & 0x80)
                return true;
        }
        return (current & 0x80) || isString() || isExtension() || current == kEntity || current == kOpaque;
    }

    // A terminated string of buffer at, in the document's character set, as
    // the library hands it on (UTF-8); used: the bytes it takes.
    bool terminated(const QByteArray& buffer, qsizetype at, QByteArray& text, qsizetype& used)
    {
        const qsizetype left = buffer.size() - at;
        if (at < 0 || left <= 0)
            return false;
        const char* start = buffer.constData() + at;
        if (m_charset == kCharsetUcs2 || m_charset == kCharsetUtf16) {
            qsizetype end = 0;
            while (end + 2 <= left && (start[end] != 0 || start[end + 1] != 0))
                end += 2;
            if (end + 2 > left)
                return false;
            used = end + 2;
        } else {
            const void* nul = std::memchr(start, 0, size_t(left));
            if (!nul)
                return false;
            used = static_cast<const char*>(nul) - start + 1;
        }
        if (!spend(used))
            return false;
        if (m_charset == kCharsetUsAscii || m_charset == kCharsetUtf8) {
            text = QByteArray(start, used - 1);
            return true;
        }
        return toUtf8(start, used, text);
    }

    // The library's conversion: one pass of iconv, what it produced kept,
    // trailing zeros dropped; nothing produced is an error.
    bool toUtf8(const char* in, qsizetype length, QByteArray& text) const
    {
        const iconv_t cd = iconv_open("UTF-8", charsetName(m_charset));
        if (cd == iconv_t(-1))
            return false;
        QByteArray out(4 * length, '\0');
        char* inPos = const_cast<char*>(in);
        size_t inLeft = size_t(length);
        char* outPos = out.data();
        size_t outLeft = size_t(out.size());
        (void)iconv(cd, &inPos, &inLeft, &outPos, &outLeft);
        iconv_close(cd);
        const qsizetype produced = out.size() - qsizetype(outLeft);
        if (produced == 0)
            return false;
        out.truncate(produced);
        while (!out.isEmpty() && out.back() == '\0')
            out.chop(1);
        text = out;
        return true;
    }

    bool tableString(quint32 index, QByteArray& text)
    {
        if (!m_hasTable && index == 0) {
            text = QByteArrayLiteral("xmlns"); // what the library makes of a reference without a table
            return true;
        }
        if (!m_hasTable || index >= quint64(m_table.size()))
            return false;
        qsizetype used = 0;
        return terminated(m_table, qsizetype(index), text, used);
    }

    void document(WbxmlLanguage language)
    {
        quint8 version = 0;
        quint8 first = 0;
        if (!u8(version) || !byteAt(m_pos, first))
            return;
        quint32 publicId = kPublicIdUnknown;
        std::optional<quint32> publicIndex;
        if (first == 0) {
            ++m_pos;
            quint32 index = 0;
            if (!mbUint32(index))
                return;
            if (index != 0xFFFFFFFFu) // the library's "no index"
                publicIndex = index;
        } else if (!mbUint32(publicId)) {
            return;
        }
        m_charset = m_metaCharset;
        if (version != 0) { // WBXML 1.0 names no character set
            quint32 charset = 0;
            if (!mbUint32(charset))
                return;
            if (charset == 0)
                charset = m_metaCharset;
            if (!charsetName(charset))
                return;
            m_charset = charset;
        }
        quint32 tableLength = 0;
        if (!mbUint32(tableLength))
            return;
        if (tableLength > 0) {
            if (tableLength > quint64(m_doc.size() - m_pos))
                return;
            m_table = m_doc.mid(m_pos, qsizetype(tableLength));
            if (m_table.back() != '\0')
                m_table += QByteArray(4, '\0');
            m_hasTable = true;
            m_pos += qsizetype(tableLength);
        }
        if (language == WbxmlLanguage::FromDocument && !knownLanguage(publicId, publicIndex))
            return;
        if (language != WbxmlLanguage::FromDocument)
            m_kind = Kind::SyncML;
        // The library parses device information out of a message; anything
        // else there is no part of SyncML.
        if (m_nesting > 0 && m_kind != Kind::DeviceInfo) {
            refuse(QStringLiteral("a document other than device information inside the message"));
            return;
        }
        if (m_nesting > 0 && --m_budget.documents < 0) {
            refuse(QStringLiteral("more documents inside the message than device information takes"));
            return;
        }
        if (m_nesting > kMaxDocumentNesting) {
            refuse(QStringLiteral("documents nested too deeply"));
            return;
        }
        while (is(kPi)) {
            if (!processingInstruction())
                return;
        }
        if (!element(0))
            return;
        while (is(kPi)) {
            if (!processingInstruction())
                return;
        }
    }

    bool knownLanguage(quint32 publicId, std::optional<quint32> publicIndex)
    {
        if (publicId != kPublicIdUnknown) {
            for (const KnownLanguage& language : kLanguages) {
                if (language.publicId == publicId) {
                    m_extensions = language.extensions;
                    m_kind = language.kind;
                    return true;
                }
            }
        }
        QByteArray text;
        if (!publicIndex || !tableString(*publicIndex, text))
            return false;
        for (const KnownLanguage& language : kLanguages) {
            if (qstricmp(language.text, text.constData()) == 0) {
                m_extensions = language.extensions;
                m_kind = language.kind;
                return true;
            }
        }
        return false;
    }

    // tags: in the tags' code space (else the attributes').
    bool switchPage(bool tags)
    {
        ++m_pos;
        quint8 page = 0;
        if (!u8(page))
            return false;
        if (tags)
            m_tagPage = page;
        return true;
    }

    bool element(int depth)
    {
        if (m_depth + depth > m_maxDepth)
            return refuse(QStringLiteral("elements nested too deeply"));
        if (is(kSwitchPage) && !switchPage(true))
            return false;
        quint8 tag = 0;
        if (isLiteral()) {
            quint8 token = 0;
            quint32 index = 0;
            QByteArray name;
            if (!u8(token) || !mbUint32(index) || !tableString(index, name))
                return false;
            tag = token == kLiteral ? kTagMask
                : token == kLiteralC ? kTagWithContent
                : token == kLiteralA ? kTagWithAttributes
                                     : quint8(kTagWithContent | kTagWithAttributes);
        } else if (!u8(tag)) {
            return false;
        } else if (m_tagPage == kNextNoncePage && (tag & kTagMask) == kNextNonceTag) {
            // A known tag would take its place, an unknown one not; which
            // is which the walk is not told, so it stays until an end.
            m_inNextNonce = true;
        }
        if (tag & kTagWithAttributes) {
            do {
                if (!attribute())
                    return false;
            } while (!is(kEnd));
            ++m_pos;
        }
        if (tag & kTagWithContent) {
            while (!is(kEnd)) {
                if (!content(depth))
                    return false;
            }
            ++m_pos;
        }
        m_inNextNonce = false; // the library forgets its tag at every end
        return true;
    }

    bool content(int depth)
    {
        quint8 current = 0;
        if (!byteAt(m_pos, current))
            return false;
        QByteArray text;
        if (isExtension())
            return extension(&text) && nested(text, depth);
        if (current == kEntity)
            return entity();
        if (isString())
            return string(text) && nested(text, depth);
        if (current == kOpaque) {
            // The library decodes it by the last tag it knew, which an
            // unknown tag or an element's end leaves null. Telling which
            // takes the library's code tables, and these languages are no
            // part of SyncML: any such content is refused.
            if (m_kind == Kind::TagTypedOpaque)
                return refuse(QStringLiteral("opaque content in a language the library decodes by its tags"));
            if (!opaque(text))
                return false;
            if (text.isEmpty() && m_inNextNonce && m_kind == Kind::SyncML)
                return refuse(QStringLiteral("an empty opaque NextNonce"));
            return nested(text, depth);
        }
        if (current == kPi)
            return processingInstruction();
        if (current == kSwitchPage) // in content, as some phones send it
            return switchPage(true);
        return element(depth + 1);
    }

    // Text of an element's content that the library may parse as a
    // document of its own.
    bool nested(const QByteArray& text, int depth)
    {
        if (text.isEmpty())
            return true;
        if (const std::optional<QString> why =
                WbxmlWalk(text, m_nesting + 1, m_depth + depth + 1, m_maxDepth, m_charset, m_budget)
                    .run(WbxmlLanguage::FromDocument))
            return refuse(*why);
        return true;
    }

    bool attributeStart()
    {
        if (is(kLiteral)) {
            quint8 token = 0;
            quint32 index = 0;
            QByteArray name;
            return u8(token) && mbUint32(index) && tableString(index, name);
        }
        if (is(kSwitchPage) && !switchPage(false))
            return false;
        quint8 token = 0;
        return u8(token);
    }

    bool attribute()
    {
        if (!attributeStart())
            return false;
        while (isAttributeValue()) {
            if (!attributeValue())
                return false;
        }
        return true;
    }

    bool attributeValue()
    {
        QByteArray text;
        if (isExtension())
            return extension(nullptr);
        if (is(kEntity))
            return entity();
        if (isString())
            return string(text);
        if (is(kOpaque))
            return opaque(text);
        if (is(kSwitchPage) && !switchPage(false))
            return false;
        quint8 token = 0;
        return u8(token);
    }

    bool processingInstruction()
    {
        ++m_pos;
        if (!attributeStart())
            return false;
        while (!is(kEnd)) {
            if (!attributeValue())
                return false;
        }
        ++m_pos;
        return true;
    }

    bool string(QByteArray& text)
    {
        if (is(kStrI)) {
            ++m_pos;
            qsizetype used = 0;
            if (!terminated(m_doc, m_pos, text, used))
                return false;
            m_pos += used;
            return true;
        }
        ++m_pos;
        quint32 index = 0;
        return mbUint32(index) && tableString(index, text);
    }

    bool opaque(QByteArray& data)
    {
        ++m_pos;
        quint32 length = 0;
        if (!mbUint32(length) || length > quint64(m_doc.size() - m_pos) || !spend(qsizetype(length)))
            return false;
        data = m_doc.mid(m_pos, qsizetype(length));
        m_pos += qsizetype(length);
        return true;
    }

    // The library turns the code into UTF-8 after asserting it is below
    // 2^31; one that names no Unicode character makes no XML either.
    bool entity()
    {
        ++m_pos;
        quint32 code = 0;
        if (!mbUint32(code))
            return false;
        if (code >= 0x80000000u)
            return refuse(QStringLiteral("a character entity beyond 31 bits"));
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return refuse(QStringLiteral("a character entity that names no character"));
        return true;
    }

    // text: what the extension adds to the content, if anything.
    bool extension(QByteArray* text)
    {
        if (is(kSwitchPage) && !switchPage(text != nullptr))
            return false;
        quint8 token = 0;
        if (!u8(token))
            return false;
        switch (m_extensions) {
        case Extensions::Token:
            return true;
        case Extensions::WirelessVillage: {
            if (token != kExtT0)
                return true;
            quint32 value = 0; // names a text of the library's own table
            return mbUint32(value);
        }
        case Extensions::Wml:
            break;
        }
        QByteArray variable;
        switch (token) {
        case kExt0:
        case kExt1:
        case kExt2:
            return true;
        case kExtI0:
        case kExtI1:
        case kExtI2: {
            qsizetype used = 0;
            if (!terminated(m_doc, m_pos, variable, used))
                return false;
            m_pos += used;
            break;
        }
        case kExtT0:
        case kExtT1:
        case kExtT2: {
            quint32 index = 0;
            if (!mbUint32(index) || !tableString(index, variable))
                return false;
            break;
        }
        default:
            return false;
        }
        if (text) {
            const char* suffix = (token == kExtI0 || token == kExtT0) ? ":escape"
                : (token == kExtI1 || token == kExtT1)                ? ":unesc"
                                                                      : ":noesc";
            *text = "$(" + variable + suffix + ")";
        }
        return true;
    }

    const QByteArray& m_doc;
    const int m_nesting;
    const int m_depth;
    const int m_maxDepth;
    const quint32 m_metaCharset;
    qsizetype m_pos = 0;
    quint32 m_charset = kCharsetUtf8;
    QByteArray m_table;
    bool m_hasTable = false;
    WalkBudget& m_budget;
    Extensions m_extensions = Extensions::Token;
    Kind m_kind = Kind::Plain;
    quint8 m_tagPage = 0;
    bool m_inNextNonce = false; // the library's current tag may be NextNonce
    std::optional<QString> m_why;
};

} // namespace

std::optional<QString> wbxmlHazard(const QByteArray& wbxml, WbxmlLanguage language, int maxElementDepth,
                                   quint64 maxTextBytes)
{
    WalkBudget budget{maxTextBytes};
    return WbxmlWalk(wbxml, 0, 0, maxElementDepth, kCharsetUtf8, budget).run(language);
}
